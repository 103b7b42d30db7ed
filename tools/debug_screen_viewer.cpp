// The debug-screen viewer: prints every trace text of a running TESKMod service to
// standard output, as it arrives. Windows: a window of class "debugWClass" titled
// "Debug Screen". Linux: the abstract socket "@TESKMod Debug Screen".
#include <cstdio>

#include "debug_screen_viewer.h"

namespace {
void Print(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}
}  // namespace

int main() {
    int rc = RunDebugScreenViewer(Print);
    std::fprintf(stderr, "debug screen: cannot open the viewer (is another one running?)\n");
    return rc;
}
