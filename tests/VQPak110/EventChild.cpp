// The other process of the named-event tests.
//   open NAME          OpenEventA and SetEvent: exit 0, or 2 when no process holds the name
//   create NAME        CreateEventA (auto reset) and SetEvent: exit 0 when it existed, 1 when made here
//   late NAME          as open, 300 ms later (the parent is waiting by then)
//   abandon NAME       CreateEventA (auto reset, signalled) and end without closing it
#include "platform/platform.h"

#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 9;
    const std::string command = argv[1];
    const char* name = argv[2];
    if (command == "abandon")
    {
        CreateEventA(nullptr, FALSE, TRUE, name);
        std::_Exit(0);
    }
    if (command == "late")
        Sleep(300);
    HANDLE event = command == "create" ? CreateEventA(nullptr, FALSE, FALSE, name)
                                       : OpenEventA(EVENT_MODIFY_STATE, FALSE, name);
    if (!event)
        return 2;
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    SetEvent(event);
    CloseHandle(event);
    return command == "create" && !existed ? 1 : 0;
}
