// The run sequence: banner, start-up, options, compilation, BEGIN, the input
// loop, END, closing and the exit status.
#pragma once

namespace orvik {

int run_program(int argc, char** argv, char** envp);

}  // namespace orvik
