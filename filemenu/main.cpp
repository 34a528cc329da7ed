// filemenu: the file utilities, started from the DOS prompt without
// arguments.
#include "filemenu/file_menu.h"
#include "platform/machine.h"
#include "runtime/runtime.h"

int main(int argc, char** argv) {
  auto machine = platform::Machine::boot(argc, argv);
  scriptrt::Runtime rt(*machine);
  filemenu::FileMenu script(rt);
  script.run();
}
