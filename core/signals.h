#pragma once

namespace core {

/// A run that changes the host is one critical section: while a HeldSignals
/// lives, TERM, HUP, INT and QUIT do not end the process, whichever of its
/// threads gets them. The first one is kept (held_signal()); waits end on
/// it, a bounded command is given it, and the face ends the process by it
/// once the run has undone what it must and written its audit line
/// (end_if_signalled()). Sections nest: only the outermost installs and
/// restores the dispositions.
class HeldSignals {
 public:
  HeldSignals();
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
};

/// The first signal held since the outermost section began; 0: none.
int held_signal();

/// Whether a section is holding signals now.
bool holding_signals();

/// Ends the process by the signal held, as that signal's default action
/// would have, when one came; returns otherwise. Called by a face once its
/// run is over and its output written, outside every section.
void end_if_signalled();

/// In a child before exec: the signal dispositions the program started with
/// for the signals a section holds (what a handler of ours would be after
/// exec anyway, made so at once).
void reset_held_signals_in_child();

}  // namespace core
