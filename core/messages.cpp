/*
 * Turns a Message into the sentence the user reads, with named placeholders filled from values the
 * caller passes. One constant table holds a key and a text for each enumerator, and an entry's
 * position equals the enumerator's number, so a lookup is a plain index with no search. say builds
 * the text, said pairs it with the Message it came from, and key_of, texts_of and keys_of turn
 * messages or such pairs back into keys or plain strings. The table is constant, so the functions
 * share no changing state and can be called in any order.
 */
#include "core/messages.h"

namespace core {

namespace {

using enum Message;

// Each sentence whole, as the user reads it. The placeholders: {path} a
// file, {reason} a file error's text, {branch} and {version} a frozen branch
// and the installed release, {subtree} stable or frozen, {note} how a command
// failed, {number} an exit code, signal or error number.
constexpr MessageText kTable[] = {
    {NoOs, "no-os", "Требуется ОС Astra Linux SE 1.8!"},
    {NoBranch, "no-branch", "Ошибка! Не указана ветка frozen репозитория!"},
    {NotOffered, "not-offered",
     "Ошибка! Ветка frozen {branch} не предлагается для версии ОС {version}! Предлагаются: "
     "{offered}."},
    {BadMirror, "bad-mirror", "Ошибка! Адрес зеркала «{url}» не подходит: {reason}."},
    {MirrorEmpty, "mirror-empty", "адрес пуст"},
    {MirrorBadCharacter, "mirror-bad-character", "недопустимый символ «{char}»"},
    {MirrorNotHttp, "mirror-not-http", "нужен адрес http:// или https://"},
    {MirrorCredentials, "mirror-credentials",
     "имя и пароль в адресе не допускаются (APT берёт их из /etc/apt/auth.conf)"},
    {MirrorBadHost, "mirror-bad-host", "неверное имя узла"},
    {MirrorBadPort, "mirror-bad-port", "неверный порт"},
    {MirrorTrailingSlash, "mirror-trailing-slash", "косая черта в конце адреса"},
    {MirrorBadPath, "mirror-bad-path", "пустая часть пути, «.» или «..»"},
    {ReadFailed, "read-failed", "Ошибка! Не удалось прочитать {path}: {reason}"},
    {WriteFailed, "write-failed", "Ошибка! Не удалось записать {path}: {reason}"},
    {Activated, "activated", "Репозитории {subtree} активированы!"},
    {ActivatedAndRefreshed, "activated-and-refreshed",
     "Репозитории {subtree} активированы! Индексы пакетов обновлены!"},
    {ActivatedRefreshFailed, "activated-refresh-failed",
     "Репозитории {subtree} активированы, но обновить индексы пакетов не удалось ({note})."},
    {ActivatedRefreshFailedRolledBack, "activated-refresh-failed-rolled-back",
     "Репозитории {subtree} активированы, но обновить индексы пакетов не удалось ({note}). "
     "Прежний список источников возвращён."},
    {ActivatedRefreshFailedRollbackFailed, "activated-refresh-failed-rollback-failed",
     "Репозитории {subtree} активированы, но обновить индексы пакетов не удалось ({note}). "
     "Вернуть прежний список не удалось: {reason}."},
    {WillActivate, "will-activate", "Репозитории {subtree} будут активированы."},
    {AlreadyActive, "already-active", "Репозитории {subtree} уже активированы."},
    {NothingSaved, "nothing-saved",
     "Ошибка! Нет сохранённого списка {path}: восстанавливать нечего."},
    {Restored, "restored", "Прежний список источников восстановлен!"},
    {RestoredAndRefreshed, "restored-and-refreshed",
     "Прежний список источников восстановлен! Индексы пакетов обновлены!"},
    {RestoredRefreshFailed, "restored-refresh-failed",
     "Прежний список источников восстановлен, но обновить индексы пакетов не удалось ({note})."},
    {WillRestore, "will-restore", "Прежний список источников будет восстановлен."},
    {AlreadyRestored, "already-restored", "Прежний список источников уже на месте."},
    {UpdateDone, "update-done", "Операция завершена!"},
    {UpdateFailed, "update-failed", "Ошибка! Обновление ОС завершилось неудачно ({note})."},
    {NoteCode, "note-code", "код {number}"},
    {NoteSignal, "note-signal", "сигнал {number}"},
    {NoteNotStarted, "note-not-started", "команда не запущена"},
    {NoteTerminalClosed, "note-terminal-closed", "терминал закрыт до завершения команды"},
    {NoteBusy, "note-busy", "{lock} занят дольше {seconds} с, его держит {holder}"},
    {NoteTimedOut, "note-timed-out", "не завершилось за {seconds} с и остановлено"},
    {Holder, "holder", "{program}, pid {pid}"},
    {HostWaiting, "host-waiting",
     "Korvinet уже меняет источники на этой машине ({holder}): ждём своей очереди до {seconds} с…"},
    {HostBusy, "host-busy",
     "Ошибка! Korvinet уже меняет источники на этой машине ({holder}) дольше {seconds} с. "
     "Ничего не изменено."},
    {HostLockFailed, "host-lock-failed", "Ошибка! Не удалось занять {path}: {reason}"},
    {LockWaiting, "lock-waiting", "{lock} занят ({holder}): ждём до {seconds} с…"},
    {ActivatedRefreshFailedListChanged, "activated-refresh-failed-list-changed",
     "Репозитории {subtree} активированы, но обновить индексы пакетов не удалось ({note}). "
     "Список источников тем временем изменила другая программа: он оставлен как есть."},
    {FileNotFound, "file-not-found", "File not found"},
    {AccessDenied, "access-denied", "Access denied"},
    {InvalidFilename, "invalid-filename", "Invalid filename"},
    {TooManyOpenFiles, "too-many-open-files", "Too many open files"},
    {InvalidFileHandle, "invalid-file-handle", "Invalid file handle"},
    {DiskFull, "disk-full", "Disk Full"},
    {OutOfMemory, "out-of-memory", "Out of memory"},
    {InvalidPointer, "invalid-pointer", "Invalid pointer operation"},
    {InvalidArgument, "invalid-argument", "Invalid argument"},
    {UnknownError, "unknown-error", "Unknown Run-Time error : {number}"},
    {ErrorAdvice, "error-advice",
     "{message}\n\nPress OK to ignore and risk data corruption.\nPress Abort to kill the program."},
    {AbortButton, "abort-button", "Abort"},
    {StatusVersion, "status-version", "{caption} {version}"},
    {StatusBuild, "status-build", "{caption} {build}"},
    {StatusList, "status-list", "Список источников: {list}"},
    {ListStable, "list-stable", "stable"},
    {ListFrozen, "list-frozen", "frozen {branch}"},
    {ListAtMirror, "list-at-mirror", "{list} через зеркало {mirror}"},
    {ListOther, "list-other", "другой список"},
    {ListNone, "list-none", "нет"},
    {StatusSaved, "status-saved", "Прежний список: {path}"},
    {StatusNotSaved, "status-not-saved", "Прежнего списка нет"},
    {StatusChanged, "status-changed", "Список изменён: {time}"},
    {StatusVendorEntry, "status-vendor-entry",
     "Другая запись репозиториев ОС: {where} ({subtree})"},
    {StatusOtherRepository, "status-other-repository", "Другой репозиторий: {where} ({uri})"},
    {EntryLeavesBranch, "entry-leaves-branch",
     "Внимание! В {where} включена запись репозиториев ОС ({subtree}): обновление выведет ОС "
     "из ветки frozen {branch}."},
    {EntryDuplicates, "entry-duplicates",
     "Внимание! В {where} включена запись репозиториев ОС ({subtree}), которая дублирует "
     "активированные."},
    {EntryDisabled, "entry-disabled", "Запись {where} ({subtree}) выключена."},
    {EntryEnabled, "entry-enabled", "Записи в {file} снова включены."},
    {UnexpectedArgument, "unexpected-argument",
     "korvinet-apply: unexpected argument '{argument}' after '{verb}'"},
    {WriteFailedUndoFailed, "write-failed-undo-failed",
     "Ошибка! Не удалось записать {path}: {reason}. Вернуть {undo_path} как было не удалось: "
     "{undo_reason}."},
    {InterruptedUndone, "interrupted-undone",
     "Прежний запуск Korvinet на этой машине был прерван: сделанные им изменения отменены."},
    {InterruptedUndoFailed, "interrupted-undo-failed",
     "Ошибка! Прежний запуск Korvinet на этой машине был прерван, и вернуть {path} как было не "
     "удалось: {reason}. Ничего не изменено."},
    {FileLeft, "file-left",
     "Файл {path} тем временем изменила другая программа: он оставлен как есть."},
    {SaveNotAFile, "save-not-a-file",
     "Ошибка! {path} не обычный файл: восстанавливать из него нельзя."},
    {ChannelFailed, "channel-failed",
     "Ошибка! Не удалось подготовить запуск в терминале ({path}): {reason}. Ничего не изменено."},
    {NoteInterrupted, "note-interrupted", "прервано сигналом {number}"},
    {HostInterrupted, "host-interrupted",
     "Ошибка! Korvinet прерван сигналом {number}, пока ждал своей очереди. Ничего не изменено."},
    {StatusLastChange, "status-last-change",
     "Последнее изменение Korvinet: {what}, {time} ({state})"},
    {ChangeDone, "change-done", "отменяется командой korvinet-apply restore"},
    {ChangeUndone, "change-undone", "отменено"},
    {ChangePending, "change-pending", "прервано: будет отменено при следующем запуске"},
    {ChangeRestore, "change-restore", "восстановлен прежний список"},
    {UpdateWouldLeaveBranch, "update-would-leave-branch",
     "Ошибка! Обновление ОС не запущено: включённая запись {where} ({subtree}) вывела бы ОС из "
     "ветки frozen {branch}. Выключите её (--disable-other-vendor-entries) или уберите. Ничего не "
     "изменено."},
    {NoteNotStartedBecause, "note-not-started-because", "команда не запущена: {reason}"},
    {NothingChanged, "nothing-changed", "Список источников не изменён: в нём уже были эти записи."},
    {NoneOffered, "none-offered",
     "Ошибка! Ветка frozen {branch} не предлагается: для версии ОС {version} ветки frozen не "
     "предлагаются."},
    {StatusBranches, "status-branches", "Ветки frozen для этой версии ОС: {branches}"},
    {StatusNoBranches, "status-no-branches", "Для этой версии ОС ветки frozen не предлагаются"},
    {NeedsRoot, "needs-root",
     "Ошибка! korvinet-apply меняет систему, и его нужно запускать с правами root."},
    {OptionWantsValue, "option-wants-value",
     "korvinet-apply: '{option}' wants {argument}, {expects}"},
    {OptionBadValue, "option-bad-value",
     "korvinet-apply: '{option}' wants {argument}, {expects}, not '{value}'"},
    {OptionTakesNoValue, "option-takes-no-value",
     "korvinet-apply: '{option}' takes no value, not '{value}'"},
    {UnknownOption, "unknown-option", "korvinet-apply: unknown option '{option}'"},
    {NoVerb, "no-verb", "korvinet-apply: what to do? {verbs}"},
    {UnknownVerb, "unknown-verb", "korvinet-apply: unknown verb '{verb}', not {verbs}"},
    {OptionNotForVerb, "option-not-for-verb",
     "korvinet-apply: '{option}' does not go with {verb}, only with {verbs}"},
    {TryHelp, "try-help", "Try 'korvinet-apply --help' for more information."},
    {WriteError, "write-error", "korvinet-apply: write error: {reason}"},
    {CodeOptionRefused, "code-option-refused",
     "Ошибка! Korvinet запущен с правами root для другого пользователя и не загружает "
     "модули, названные при запуске ({option})."},
};

// Indexing by enumerator needs one table entry per enumerator, in the same order. This check
// covers the count: an enumerator added in the middle without its entry moves CodeOptionRefused up
// by one and the build stops. Order is not covered, since two swapped entries leave the size as it
// was, and say would then give one message the other's text. A message added after
// CodeOptionRefused has to take its place in this line, because the last enumerator is read by
// name.
static_assert(static_cast<size_t>(CodeOptionRefused) + 1 == std::size(kTable),
              "one entry per message");

}  // namespace

// The span points at the constant table itself, so it stays valid for the whole run and nothing is
// copied. Entry i describes the Message whose value is i, and its own `message` member lets a
// caller confirm that.
std::span<const MessageText> messages() { return kTable; }

// A direct index with no bounds check: `message` has to be one of the enumerators, as a number
// cast to Message from beyond them would read past the table. The view refers to a string literal,
// so it can be kept without a copy. NoOs, whose value is 0, gives "no-os".
std::string_view key_of(Message message) { return kTable[static_cast<size_t>(message)].key; }

// Keeps the id beside the finished text, so a caller can later tell which sentence it was without
// comparing wording. The values are views read only while the call runs: a temporary such as
// std::to_string(sig) in the argument list lives to the end of the calling statement, which is
// long enough, and the text returned owns its characters.
Said said(Message message,
          std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  return {message, say(message, values)};
}

// Copies the texts in the order given, duplicates and empty ones included, so position i here
// matches position i of what keys_of returns for the same input. An empty input gives an empty
// vector.
std::vector<std::string> texts_of(const std::vector<Said>& said) {
  std::vector<std::string> out;
  for (const Said& s : said) out.push_back(s.text);
  return out;
}

std::vector<std::string> keys_of(const std::vector<Said>& said) {
  std::vector<std::string> out;
  // The key comes from the id alone, so it is the same whatever values filled the text. A default
  // Said has the id NoOs and would yield "no-os" even with an empty text, so test empty() first
  // where nothing may have been said. emplace_back is needed because std::string takes a
  // string_view only through an explicit constructor, which push_back would not use.
  for (const Said& s : said) out.emplace_back(key_of(s.id));
  return out;
}

// Copies the text piece by piece, swapping each {name} for its value. With NoteCode and number =
// "5", the text "код {number}" is 15 bytes in UTF-8: the brace opens at 7 and closes at 14, the
// first 7 bytes are copied, the name is the 6 bytes from 8, "5" is appended, and `at` becomes 15,
// which ends the loop with "код 5".
std::string say(Message message,
                std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  const std::string_view text = kTable[static_cast<size_t>(message)].text;
  std::string out;
  // The 64 bytes are spare room for the values and set no limit: a longer result makes the string
  // grow as usual.
  out.reserve(text.size() + 64);
  // One pass: a value that holds braces is never read as a placeholder.
  for (size_t at = 0; at < text.size();) {
    // Searching byte by byte is correct in Cyrillic text too, since UTF-8 never uses the byte of
    // an ASCII brace inside a longer character.
    const size_t open = text.find('{', at);
    const size_t close = open == std::string_view::npos ? open : text.find('}', open);
    // `close` is npos both when no brace opens and when one opens but never closes, so this one
    // test ends both cases: the rest of the text, a lone brace included, is copied as it stands.
    if (close == std::string_view::npos) {
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, open - at));
    const std::string_view name = text.substr(open + 1, close - open - 1);
    // Tells a value that is empty from one that was not passed. The first makes the placeholder
    // vanish from the sentence, the second leaves it there.
    bool found = false;
    // The values are few, so they are searched in turn. Names must match exactly, the first of two
    // equal names wins, and a value whose name the text does not use is ignored.
    for (const auto& [key, value] : values)
      if (key == name) {
        out.append(value);
        found = true;
        break;
      }
    // A name without a value stays in the sentence with its braces, so a caller that forgets one
    // sees, say, {reason} in the output rather than a silent gap.
    if (!found) out.append(text.substr(open, close - open + 1));
    // Goes on behind the closing brace in the table's text, not in `out`, so inserted values are
    // not scanned: a path such as /tmp/{reason} is printed just so.
    at = close + 1;
  }
  return out;
}

}  // namespace core
