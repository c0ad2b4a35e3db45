/*
 * Splits level text into tokens in a single forward pass. StartScript points the state at the
 * caller's text without copying it, so the text must outlive the parse. Each ReadToken resumes at
 * position and overwrites currentToken.
 */
#include "2_mapfile/tokenizer.h"

#include "0_common/messages.h"

// Bytes compare as signed values against 32, so 128..255 separate tokens like blanks do.
static bool IsSpace(char c) {
    return (signed char)c <= 32;
}

void StartScript(ScriptState& script, const char* text) {
    script.position = text;
    script.tokenLine = 1;
    script.currentToken[0] = 0;
}

// Appends one byte to the token; the buffer keeps room for the NUL.
static void AppendTokenByte(ScriptState& script, int& length, char c) {
    script.currentToken[length++] = c;
    // The byte is stored first, so 127 characters pass and the 128th fills the last slot, leaving
    // no room for the NUL.
    if (length == MAXTOKEN) FatalError("Token too large on line %i", script.tokenLine);
}

bool ReadToken(ScriptState& script, bool crossline) {
    const char*& p = script.position;
    for (;;) {
        while (IsSpace(*p)) {
            // NUL also counts as a space; returning before the increment leaves position on it, so
            // a further call ends the same way.
            if (*p == 0) {
                if (!crossline) FatalError("Line %i is incomplete", script.tokenLine);
                return false;
            }
            if (*p++ == '\n') {
                if (!crossline) FatalError("Line %i is incomplete", script.tokenLine);
                script.tokenLine++;
            }
        }
        if (p[0] != '/' || p[1] != '/') break;
        if (!crossline) FatalError("Line %i is incomplete\n", script.tokenLine);
        while (*p && *p != '\n') p++;
        if (*p == 0) return false;
        p++;
        script.tokenLine++;
    }

    int length = 0;
    if (*p == '"') {
        p++;
        int openingLine = script.tokenLine;
        while (*p != '"') {
            // tokenLine moves on with each newline inside the quotes, so the opening line was
            // saved for this message.
            if (*p == 0) FatalError("EOF inside quoted token on line %i", openingLine);
            if (*p == '\n') script.tokenLine++;
            AppendTokenByte(script, length, *p++);
        }
        p++;
    } else {
        while (!IsSpace(*p)) AppendTokenByte(script, length, *p++);
    }
    script.currentToken[length] = 0;
    return true;
}
