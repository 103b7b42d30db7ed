// The scripted build of the board library: the same three calls, answered from the
// script file beside the library, or from the default script when there is none.

#include <fstream>
#include <iterator>
#include <mutex>

#include "board_script.h"
#include "tesk4/tesk4.h"

namespace {

// Never destroyed, for the same reason as in the host library.
std::mutex& StateLock = *new std::mutex;
bool Ready = false;
tesk4::BoardScript& Script = *new tesk4::BoardScript;

// The script file's text, or the default script when the file cannot be opened.
std::string ScriptText() {
    std::ifstream in(tesk4::LibraryFolder() + tesk4::kScriptFileName, std::ios::binary);
    if (!in) return tesk4::kDefaultBoardScript;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

uint32_t TeskLibInitialize(void) {
    std::optional<tesk4::BoardScript> parsed = tesk4::ParseBoardScript(ScriptText());
    std::lock_guard<std::mutex> hold(StateLock);
    if (!parsed) {
        Ready = false;
        return tesk4::kScriptError;
    }
    Script = std::move(*parsed);
    Ready = Script.initStatus == TESK4_OK;
    return Script.initStatus;
}

uint32_t TeskBoardGetValue(uint32_t identifier, uint32_t* value) {
    std::lock_guard<std::mutex> hold(StateLock);
    if (!Ready) return TESK4_NOT_INITIALIZED;
    return tesk4::ScriptedValue(Script, identifier, value);
}

uint32_t TeskBoardGetStringA(uint32_t identifier, char* buffer, uint32_t* length) {
    std::lock_guard<std::mutex> hold(StateLock);
    if (!Ready) return TESK4_NOT_INITIALIZED;
    return tesk4::ScriptedText(Script, identifier, buffer, length);
}
