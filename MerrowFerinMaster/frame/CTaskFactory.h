// The task constructors by task id. The program fills the game's table (program/GameTasks.cpp), the only
// place that knows every task; the dispatcher builds tasks through the table it is given.
#pragma once

#include "frame/CTask.h"

#include <new>

// Builds a task with the game's operator new; NULL when it cannot be allocated.
typedef CTask* (*TaskConstructor)(CGameFrame* frame);

template <class T>
CTask* ConstructTask(CGameFrame* frame)
{
    return new (std::nothrow) T(frame);
}

class CTaskFactory
{
public:
    CTaskFactory();

    // Ids 1 to 17; false for any other id.
    bool Register(int id, TaskConstructor construct);
    TaskConstructor Find(int id) const;

    // 0 and the new task; VQERR_TASK_ENDING for the ending (18), VQERR_TASK_UNKNOWN for the test task (19),
    // an unknown id or a task that is not registered, VQERR_OUT_OF_MEMORY when the allocation fails.
    LONG Create(int id, CGameFrame* frame, CTask** task) const;

    // A table without tasks.
    static const CTaskFactory& Empty();

private:
    TaskConstructor m_construct[TASK_ID_LAST_BUILT + 1];
};
