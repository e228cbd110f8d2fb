#include "frame/CTaskFactory.h"
#include "screens/DialogTask.h"
#include "screens/MovieTask.h"
#include "screens/TitleTask.h"

// One line per screen task: factory.Register(TASK_ID_..., ConstructTask<C...Task>). Ids 1 and 11 share the
// adventure task, 12 and 13 the save and load screen.
void RegisterGameTasks(CTaskFactory& factory)
{
    factory.Register(TASK_ID_DIALOG, ConstructTask<CDialogTask>);
    factory.Register(TASK_ID_TITLE, ConstructTask<CTitleTask>);
    factory.Register(TASK_ID_MOVIE, ConstructTask<CMovieTask>);
}
