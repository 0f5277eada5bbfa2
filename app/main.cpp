// Korvinet: activates the Astra Linux SE 1.8 online repositories and runs the
// OS updater.
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "core/messages.h"
#include "core/toolkit_options.h"
#include "ui/application.h"
#include "ui/source.h"

int main(int argc, char** argv) {
  // Root for someone else (pkexec, sudo) loads no code its caller names: the
  // toolkit would load a --gtk-module as root before the window exists.
  if (core::acting_for_another_user()) {
    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (const auto option = core::code_loading_option(args)) {
      std::fprintf(stderr, "%s\n",
                   core::say(core::Message::CodeOptionRefused, {{"option", *option}}).c_str());
      return 2;
    }
  }
  ui::Application.Initialize(argc, argv);
  ui::Application.CreateForm(std::make_unique<ui::TForm1>());
  ui::Application.Run();
  return 0;
}
