/*
 * Builds the single task factory the game frame runs from, mapping each task id to the function
 * that constructs its task. One registration pass fills the table the first time GameTaskTable is
 * called. Every later caller shares the same read-only table. Because the table is a
 * function-local static, the language makes that first fill happen once, even when callers race.
 */
#include "program/GameTasks.h"

#include "adventure/AdvTask.h"
#include "battle/screen/SlgResultTask.h"
#include "battle/screen/SlgTask.h"
#include "screens/ChapterTitleTask.h"
#include "screens/ConfigTask.h"
#include "screens/DialogTask.h"
#include "screens/EyecatchTask.h"
#include "screens/GameOverTask.h"
#include "screens/MenuTask.h"
#include "screens/MovieTask.h"
#include "screens/ParamTask.h"
#include "screens/SaveLoadTask.h"
#include "screens/TitleTask.h"
#include "screens/album/AppendixTask.h"
#include "screens/map/MapTask.h"

namespace {

// One line per task: ids 1 and 11 share the adventure task, 12 and 13 the save and load screen.
void RegisterGameTasks(CTaskFactory& factory)
{
    factory.Register(TASK_ID_ADV, ConstructTask<CAdvTask>);
    factory.Register(TASK_ID_NEW, ConstructTask<CAdvTask>);
    // The battle task is the only one registered through its own constructor function rather than
    // the ConstructTask template.
    factory.Register(TASK_ID_SLG, SlgConstructBattleTask);
    factory.Register(TASK_ID_SLG_RESULT, ConstructTask<CSlgResultTask>);
    factory.Register(TASK_ID_DIALOG, ConstructTask<CDialogTask>);
    factory.Register(TASK_ID_MAP, ConstructTask<CMapTask>);
    factory.Register(TASK_ID_EYECATCH, ConstructTask<CEyecatchTask>);
    factory.Register(TASK_ID_TITLE, ConstructTask<CTitleTask>);
    factory.Register(TASK_ID_MOVIE, ConstructTask<CMovieTask>);
    factory.Register(TASK_ID_PARAM, ConstructTask<CParamTask>);
    factory.Register(TASK_ID_MENU, ConstructTask<CMenuTask>);
    factory.Register(TASK_ID_LOAD, ConstructTask<CSaveLoadTask>);
    factory.Register(TASK_ID_SAVE, ConstructTask<CSaveLoadTask>);
    factory.Register(TASK_ID_CONFIG, ConstructTask<CConfigTask>);
    factory.Register(TASK_ID_CHAPTERTITLE, ConstructTask<CChapterTitleTask>);
    factory.Register(TASK_ID_GAMEOVER, ConstructTask<CGameOverTask>);
    factory.Register(TASK_ID_APPENDIX, ConstructTask<CAppendixTask>);
}

} // namespace

const CTaskFactory& GameTaskTable()
{
    // A lambda fills a local factory so that the table can be const yet fully registered before
    // anyone reads it.
    static const CTaskFactory table = [] {
        CTaskFactory factory;
        RegisterGameTasks(factory);
        return factory;
    }();
    return table;
}
