#include "core/update.h"

namespace core {

namespace {

// The updater, under dpkg's frontend lock, never stopped.
Job update_job(const HostPaths& paths) { return {kUpdateWords, paths.dpkg_lock, false}; }

}  // namespace

Update update(const HostPaths& paths, const Runner& run, Fd& handle) {
  Update result;
  result.outcome = run(update_job(paths));
  // Read whatever is there now: a file the update removed is an error here.
  result.release = read_release_again(paths, handle);
  result.message = result.outcome.succeeded()
                       ? said(Message::UpdateDone)
                       : said(Message::UpdateFailed, {{"note", failure_note(result.outcome)}});
  return result;
}

}  // namespace core
