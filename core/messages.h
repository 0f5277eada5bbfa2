#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>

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
  CodeOptionRefused,
  Usage,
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

}  // namespace core
