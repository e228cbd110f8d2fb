// The task constructors by task id. Each screen registers its constructor in RegisterGameTasks
// (GameTasks.cpp); the dispatcher builds tasks through the game's table.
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

    // The game's table, filled by RegisterGameTasks on first use.
    static const CTaskFactory& Game();

private:
    TaskConstructor m_construct[TASK_ID_LAST_BUILT + 1];
};

// Adds every task the game has to the table.
void RegisterGameTasks(CTaskFactory& factory);
