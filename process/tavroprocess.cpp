#include "process/tavroprocess.h"

CTavroProcessObjects::CTavroProcessObjects() { CTavroConnections::InstallBuiltIn(&m_DefaultConnections); }

namespace {
// Built before the library's other initialisers, whatever order the linker
// gives the units (101 is the earliest priority a program may use): none of
// them can raise an error or reach the registry before both are installed.
// Destroyed after them, in reverse.
[[gnu::init_priority(101)]] CTavroProcessObjects s_Objects;
} // namespace

namespace TavroProcess {

CTavroProcessObjects& Objects() { return s_Objects; }

} // namespace TavroProcess
