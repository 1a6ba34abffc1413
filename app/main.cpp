/*
 * Sets up huge pages before anything else, then runs the program.
 */
#include "app/startup.h"
#include "parallel/huge_pages.h"

int main(int argc, char **argv)
{
    quellin::parallel::use_huge_pages(argv);
    return quellin::run_quellin(argc, argv);
}
