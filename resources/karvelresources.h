#pragma once

// Registers the built-in pictures (the folders mainpage, icon, busy and so on) with Qt's
// resource system. The pictures live in a static library, whose registration code the linker drops
// unless something calls into it: main and every test that shows a picture call this once.
void initKarvelResources();
