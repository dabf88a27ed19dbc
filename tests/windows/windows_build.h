// Where a Windows build (the windows-i686 or windows-x86_64 preset) and the
// tools that examine and run it are, as this test program was configured.
#ifndef TESTS_WINDOWS_WINDOWS_BUILD_H
#define TESTS_WINDOWS_WINDOWS_BUILD_H

#include <string>
#include <vector>

#include "run_process.h"

// A file the Windows build put in its bin directory, such as "kestrum.exe".
std::string windowsBinary(const std::string &fileName);

// The extension of the build's plug-ins: ".mexw32" (i386) or ".mexw64" (x86_64).
std::string pluginSuffix();

// The optional header's magic of the build's images, as objdump prints it:
// "010b" (PE32, i386) or "020b" (PE32+, x86_64).
std::string peMagic();

// MinGW-w64's objdump for the build's machine, which reads its PE files.
std::string objdumpProgram();

// Why the build's programs are not run under Wine here, or empty when they
// are (the test run's probe decided when the build was configured).
std::string wineUnavailable();

// Runs the Windows program `program` under Wine with `arguments`.
ProcessResult runUnderWine(const std::string &program, const std::vector<std::string> &arguments,
                           int timeoutSeconds = 60);

// `text` with each "\n" as "\r\n": what a text stream writes on Windows.
std::string withCrlf(const std::string &text);

#endif
