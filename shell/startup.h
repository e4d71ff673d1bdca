#pragma once

// What the program sets up before its window exists: the version text, the file
// log, the stand-in for the forms' font and the interface language.
namespace Startup {

void prepareApplication();

// The family the forms name and the installed family that draws it here.
extern const char formFontFamily[];
extern const char substituteFontFamily[];

} // namespace Startup
