// velmarctl: the core of the configurator for scripts.
#include "cli/cli_common.h"

int main(int argc, char** argv) {
    return velmar::cli::Main(argc, argv);
}
