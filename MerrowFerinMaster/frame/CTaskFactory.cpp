/*
 * Maps buildable task ids to their constructors, and Create is the path from an id to a new task.
 * Register fills slots only for ids TASK_ID_ADV through TASK_ID_GAMEOVER. Empty returns one shared
 * table with nothing registered.
 */
#include "frame/CTaskFactory.h"

#include <string>

CTaskFactory::CTaskFactory()
{
    for (TaskConstructor& construct : m_construct)
        construct = nullptr;
}

bool CTaskFactory::Register(int id, TaskConstructor construct)
{
    if (id < TASK_ID_FIRST || id > TASK_ID_LAST_BUILT)
        return false;
    m_construct[id] = construct;
    return true;
}

TaskConstructor CTaskFactory::Find(int id) const
{
    return id >= TASK_ID_FIRST && id <= TASK_ID_LAST_BUILT ? m_construct[id] : nullptr;
}

LONG CTaskFactory::Create(int id, CGameFrame* frame, CTask** task) const
{
    *task = nullptr;
    // The ending id gets its own code instead of the unknown-task one.
    if (id == TASK_ID_ENDING)
        return VQERR_TASK_ENDING;
    TaskConstructor construct = Find(id);
    if (!construct)
    {
        Logging(("task " + std::to_string(id) + " does not exist\r\n").c_str());
        return VQERR_TASK_UNKNOWN;
    }
    *task = construct(frame);
    // A null from the constructor is reported as out of memory.
    return *task ? 0 : VQERR_OUT_OF_MEMORY;
}

const CTaskFactory& CTaskFactory::Empty()
{
    static const CTaskFactory table;
    return table;
}
