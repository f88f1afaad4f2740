// Writes the manual page of rowsifter-cli to standard output; run at build time.
#include "ManPage.h"

#include <iostream>

int main()
{
    rowsifter::cli::writeManPage(std::cout);
    return std::cout.good() ? 0 : 1;
}
