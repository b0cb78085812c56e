/*
 * Passes the process arguments to program_main and returns its result as exit status.
 */
#include "src/main/program.hpp"

int main(int argc, char** argv) { return vn::app::program_main(argc, argv); }
