// The compiler run: options, output names, the hull passes, "-onlyents", the summary.
#pragma once

#include <string>

// The whole program; returns the exit code (fatal errors exit with 1 on their own).
int ZendraMain(int argc, char** argv);

// Resets every process-wide table and setting, for running the program again in-process.
void ResetRunState();

void CompileFile(const std::string& source, const std::string& destination);
void BuildHulls();
void CompileAllEntities();
void ReplaceEntityLump();
// One entity becomes one model of the current hull.
void CompileEntity(int entityIndex);

// "-noclip": gives every model clipping-hull heads without clip nodes of their own.
void FillClipHullsWithoutClipNodes();

// Clip hull exchange files (the ".h0" name with its last character set to the hull digit).
void WriteClipHull();
void ReadClipHull(int hull);
