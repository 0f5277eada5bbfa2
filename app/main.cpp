// Korvinet: activates the Astra Linux SE 1.8 online repositories and runs the
// OS updater.
#include "ui/application.h"

int main(int argc, char** argv) {
  ui::Application.Initialize(argc, argv);
  ui::Application.CreateForm();
  ui::Application.Run();
  return 0;
}
