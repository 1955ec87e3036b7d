// The program's start-up: assembles the shell with its plugins, managed states and command
// table, builds the application context on a thread of its own and runs the event loop.
#pragma once

namespace app {

[[noreturn]] void run(int argc, char** argv);

}  // namespace app
