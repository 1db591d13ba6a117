// Dialog resource 102: the support e-mail form "Fennory".
#pragma once

#include "resources/resource.h"

namespace plenwick::resources {

namespace dialog102 {
inline constexpr int id = 102;
inline constexpr int subject = 1005;   // one line: subject of the e-mail
inline constexpr int question = 1007;  // several lines: the question
inline constexpr int send = 1008;      // "Send"
inline constexpr int ok_button = id_ok;
inline constexpr int cancel_button = id_cancel;
// Edit fields hidden when the form opens; nothing reads them.
inline constexpr int hidden_edit_1000 = 1000;
inline constexpr int hidden_password_1001 = 1001;
inline constexpr int hidden_edit_1002 = 1002;
inline constexpr int hidden_edit_1003 = 1003;
inline constexpr int hidden_edit_1004 = 1004;
inline constexpr int hidden_edit_1006 = 1006;

// Icon the form loads for itself; the program's resources hold no icon of
// this number (its only icon is 141), so the form shows the default icon.
inline constexpr int icon_form = 128;

inline constexpr const wchar_t* text_subject_prompt = L"Subject of email here";
inline constexpr const wchar_t* text_question_prompt = L"Enter the content of email here ! .";
inline constexpr const wchar_t* text_invalid_recipient = L"Invalide email received";
inline constexpr const wchar_t* text_invalid_sender = L"Invalide email sender";
inline constexpr const wchar_t* text_error_prefix = L"Error: ";
inline constexpr const wchar_t* text_received = L"Your question has been received .Thank you ! ";

// Support mail settings problems (the file's path and the problem follow).
inline constexpr const wchar_t* text_settings_problem = L"The support mail settings cannot be used: ";
inline constexpr const wchar_t* text_settings_installed =
    L"The support mail settings have been created from the example in ";
inline constexpr const wchar_t* text_settings_fill_in =
    L". Fill in the support mail account there, then press \"Send\" again.";
inline constexpr const wchar_t* text_password_problem = L"The mail account's password is not available: ";
inline constexpr const wchar_t* text_token_problem = L"The mail account's access token is not available: ";
}  // namespace dialog102

const DialogTemplate& dialog_102();

}  // namespace plenwick::resources
