// The lexical rules of the level source: whitespace-separated tokens, quoted tokens, "//"
// comments, and whether a token may lie on a later line.
#pragma once

constexpr int MAXTOKEN = 128;  // a token holds at most 127 characters

// Where one parse is in its text; each parse has its own.
struct ScriptState {
    const char* position = nullptr;  // next byte to examine
    int tokenLine = 1;
    char currentToken[MAXTOKEN] = {};
};

void StartScript(ScriptState& script, const char* text);
// True when a token was read into currentToken; false at the end of the text (only
// with crossline true). crossline false: the token must be on the current line, else fatal.
bool ReadToken(ScriptState& script, bool crossline);
