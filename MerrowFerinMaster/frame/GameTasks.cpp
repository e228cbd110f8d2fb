#include "frame/CTaskFactory.h"

// One line per screen task: factory.Register(TASK_ID_..., ConstructTask<C...Task>). Ids 1 and 11 share the
// adventure task, 12 and 13 the save and load screen.
void RegisterGameTasks(CTaskFactory& factory)
{
    (void)factory;
}
