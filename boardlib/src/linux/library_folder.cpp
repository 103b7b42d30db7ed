/*
 * Asks the dynamic loader which module contains LibraryFolder's own address, and keeps its path up
 * to the last slash.
 */
#include <dlfcn.h>

#include "board_script.h"

namespace tesk4 {

std::string LibraryFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&LibraryFolder), &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    std::string path = info.dli_fname;
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

}  // namespace tesk4
