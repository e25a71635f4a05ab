#pragma once
// The program's string table: texts by id, or nullptr when an id has none.

const char16_t* FindStringResource(int id);
