// diskmenu: the disk utilities menu.
#include "diskmenu/disk_menu.h"
#include "platform/machine.h"
#include "runtime/runtime.h"

int main(int argc, char** argv) {
  auto machine = platform::Machine::boot(argc, argv);
  scriptrt::Runtime rt(*machine);
  diskmenu::DiskMenu menu(rt);
  menu.run();
}
