#pragma once

#include <string>
#include <vector>

namespace daverost {

// `--send FILE…`: the files a command line hands to the phone. A URI (Nemo passes them so)
// stands for its path on this computer: a file URI without another computer's name, or any other
// URI GIO has a local path for (a remote folder mounted through gvfs). One without a path here, or
// naming a NUL byte, is skipped and logged. Each name is made absolute against this process's folder.
std::vector<std::string> filesToSend(int argc, char* argv[]);

// Whether the command line asks to send files (`--send`, with or without names).
bool sendRequested(int argc, char* argv[]);

// How many of the leading arguments are Qt's to read: those before `--send`, so that no file name
// is ever taken for one of Qt's options.
int qtArgumentCount(int argc, char* argv[]);

}  // namespace daverost
