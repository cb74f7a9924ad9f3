// The fatal report that a test expects, with the line number taken from the source.

#pragma once

#include <fstream>
#include <string>

// The report of the check in main that holds `code`, less the program's name and the line end.
inline std::string report(const std::string &code, const std::string &error_text)
{
    std::ifstream source(QUENLOW_SOURCE);
    int number = 1;
    for (std::string line; getline(source, line) && line.find("MUST(" + code) == line.npos;)
        ++number;
    return "quenlow.cpp:" + std::to_string(number) + ": main: Unexpected error: " + error_text +
           ".";
}
