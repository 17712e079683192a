#pragma once
// Every message box and question of unittool goes through here, so tests can assert the exact
// texts and answer the questions without a screen.
#include <string>

namespace ut {

enum class BoxIcon { None, Information, Error, Question };
enum class BoxButtons { Ok, YesNo };
enum class BoxResult { Ok, Yes, No };

class Boxes {
public:
    virtual ~Boxes() = default;
    // caption empty = the program's own title (a plain message).
    virtual BoxResult message(const std::string& caption, const std::string& text, BoxIcon icon,
                              BoxButtons buttons) = 0;
};

// The installed implementation; without one, messages go to stderr and questions get No.
Boxes& boxes();
// Installs b (not owned); nullptr restores the stderr default. Returns the previous one.
Boxes* setBoxes(Boxes* b);

void ShowMessage(const std::string& text);
void showError(const std::string& caption, const std::string& text);
void showInfo(const std::string& caption, const std::string& text);
bool askYesNo(const std::string& caption, const std::string& text);

}  // namespace ut
