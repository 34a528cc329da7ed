// scriptrt as a script sees it: the status word and the run-time modules,
// one set per program.
#pragma once

#include "runtime/console.h"
#include "runtime/files.h"
#include "runtime/process.h"
#include "runtime/queries.h"
#include "runtime/values.h"

namespace platform {
class Machine;
}

namespace scriptrt {

struct Runtime {
  explicit Runtime(platform::Machine& m)
      : machine(m),
        console(m, status),
        files(m, status, console),
        process(m, status, console, files),
        queries(m, status) {
    files.set_process(process);
  }

  platform::Machine& machine;
  StatusWord status;
  Console console;
  Files files;
  Process process;
  Queries queries;
};

}  // namespace scriptrt
