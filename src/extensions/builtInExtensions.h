#pragma once

// Adds every extension the program ships with, once however often it is called.
void addBuiltInExtensions();
