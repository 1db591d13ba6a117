// Dialog 132, "Create schedule": the schedule editor.
#pragma once

#include "resources/resource.h"

namespace plenwick::resources {

namespace dialog132 {
inline constexpr int id = 132;
inline constexpr int id_save = 1014;          // "Save", the default button
inline constexpr int id_first_task = 1016;    // combo box: first task of a link
inline constexpr int id_next_task = 1019;     // combo box: next task of a link
inline constexpr int id_days = 1020;          // combo box: days of the delay
inline constexpr int id_hours = 1021;         // combo box: hours of the delay
inline constexpr int id_minutes = 1022;       // combo box: minutes of the delay
inline constexpr int id_update = 1024;        // "Update"
inline constexpr int id_task = 1025;          // "Task" ("Add" / "Remove")
inline constexpr int id_task_name = 1026;     // edit: task name
inline constexpr int id_link = 1028;          // "Link"
inline constexpr int id_announcement = 1029;  // static: announcement line
inline constexpr int id_year = 1031;          // combo box: beginning year
inline constexpr int id_first_task_label = 1037;   // "First Task"
inline constexpr int id_next_task_label = 1038;    // "Next Task"
inline constexpr int id_days_label = 1035;         // "Day"
inline constexpr int id_hours_label = 1034;        // "Hour"
inline constexpr int id_minutes_label = 1033;      // "Minute"
inline constexpr int id_year_label = 1032;         // "Beginning year"
inline constexpr int id_tasks_label = 1039;        // "Tasks"
inline constexpr int id_link_frame = 1040;         // group box of the link controls and the year
inline constexpr int id_announcement_frame = 1041; // group box of the announcement line
inline constexpr int id_task_frame = 1042;         // group box of the task name and "Task"

inline constexpr const wchar_t* text_add = L"Add";
inline constexpr const wchar_t* text_remove = L"Remove";
inline constexpr const wchar_t* text_link_exists = L"The link is made already ! .";
inline constexpr const wchar_t* text_link_created = L"The link has just created";
// Shown when a name would be stored that a schedule file cannot hold.
inline constexpr const wchar_t* text_forbidden_name =
    L"A task name cannot contain the characters ( ) , { } or a line break.";
// Shown when the days, hours and minutes add up to more than a link holds.
inline constexpr const wchar_t* text_delay_too_long =
    L"The delay is too long: a link holds at most 2147483647 minutes (1491308 days).";
// Failed save: the path, then the reason.
inline constexpr const wchar_t* text_save_failed = L"The schedule could not be saved to ";
inline constexpr const wchar_t* text_save_chooser_title = L"Save schedule";
inline constexpr const wchar_t* text_save_chooser_retry_title =
    L"Save schedule: the name must end in .schl";
inline constexpr const wchar_t* text_saved_in = L"Saved in ";
// Escape or the close box with edits not saved.
inline constexpr const wchar_t* text_save_changes = L"Save the changes to the schedule?";
inline constexpr const wchar_t* text_answer_save = L"Save";
inline constexpr const wchar_t* text_answer_discard = L"Discard";
inline constexpr const wchar_t* text_answer_cancel = L"Cancel";
}  // namespace dialog132

const DialogTemplate& dialog_132();

}  // namespace plenwick::resources
