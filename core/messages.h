#pragma once

#include <initializer_list>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core {

/// Every sentence the program shows in its boxes or prints, by name.
enum class Message {
  NoOs,
  NoBranch,
  NotOffered,
  BadMirror,
  MirrorEmpty,
  MirrorBadCharacter,
  MirrorNotHttp,
  MirrorCredentials,
  MirrorBadHost,
  MirrorBadPort,
  MirrorTrailingSlash,
  MirrorBadPath,
  ReadFailed,
  WriteFailed,
  Activated,
  ActivatedAndRefreshed,
  ActivatedRefreshFailed,
  ActivatedRefreshFailedRolledBack,
  ActivatedRefreshFailedRollbackFailed,
  WillActivate,
  AlreadyActive,
  NothingSaved,
  Restored,
  RestoredAndRefreshed,
  RestoredRefreshFailed,
  WillRestore,
  AlreadyRestored,
  UpdateDone,
  UpdateFailed,
  NoteCode,
  NoteSignal,
  NoteNotStarted,
  NoteTerminalClosed,
  NoteBusy,
  NoteTimedOut,
  Holder,
  HostWaiting,
  HostBusy,
  HostLockFailed,
  LockWaiting,
  ActivatedRefreshFailedListChanged,
  FileNotFound,
  AccessDenied,
  InvalidFilename,
  TooManyOpenFiles,
  InvalidFileHandle,
  DiskFull,
  OutOfMemory,
  InvalidPointer,
  InvalidArgument,
  UnknownError,
  ErrorAdvice,
  AbortButton,
  StatusVersion,
  StatusBuild,
  StatusList,
  ListStable,
  ListFrozen,
  ListAtMirror,
  ListOther,
  ListNone,
  StatusSaved,
  StatusNotSaved,
  StatusChanged,
  StatusVendorEntry,
  StatusOtherRepository,
  EntryLeavesBranch,
  EntryDuplicates,
  EntryDisabled,
  EntryEnabled,
  UnexpectedArgument,
  WriteFailedUndoFailed,
  InterruptedUndone,
  InterruptedUndoFailed,
  FileLeft,
  SaveNotAFile,
  ChannelFailed,
  NoteInterrupted,
  HostInterrupted,
  StatusLastChange,
  ChangeDone,
  ChangeUndone,
  ChangePending,
  ChangeRestore,
  UpdateWouldLeaveBranch,
  NoteNotStartedBecause,
  NothingChanged,
  NoneOffered,
  StatusBranches,
  StatusNoBranches,
  NeedsRoot,
  OptionWantsValue,
  OptionBadValue,
  OptionTakesNoValue,
  UnknownOption,
  NoVerb,
  UnknownVerb,
  OptionNotForVerb,
  TryHelp,
  WriteError,
  CodeOptionRefused,
};

/// One entry of the table: the message, the name the tests know it by, and
/// its text with {placeholders}.
struct MessageText {
  Message message;
  std::string_view key;
  std::string_view text;
};

/// The whole table, in the order of Message.
std::span<const MessageText> messages();

/// The text of `message` with each {name} replaced by its value.
std::string say(Message message,
                std::initializer_list<std::pair<std::string_view, std::string_view>> values = {});

/// The window's captions of the release it shows, which status says too.
inline constexpr char kVersionCaption[] = "Версия ОС:";
inline constexpr char kBuildCaption[] = "Оперативное обновление:";

/// A sentence as the program said it: which one of the table (its key is
/// what a script matches), and its text.
struct Said {
  Message id = Message::NoOs;
  std::string text;

  operator const std::string&() const { return text; }  // NOLINT: a sentence is its text
  bool empty() const { return text.empty(); }
  bool operator==(const Said&) const = default;
  friend bool operator==(const Said& said, std::string_view text) { return said.text == text; }
  friend std::ostream& operator<<(std::ostream& out, const Said& said) { return out << said.text; }
};

/// `message` said, with each {name} replaced by its value.
Said said(Message message,
          std::initializer_list<std::pair<std::string_view, std::string_view>> values = {});

/// The key of `message` in the table ("no-os", "write-failed"...).
std::string_view key_of(Message message);

/// The texts of `said`, in order; and their keys.
std::vector<std::string> texts_of(const std::vector<Said>& said);
std::vector<std::string> keys_of(const std::vector<Said>& said);

}  // namespace core
