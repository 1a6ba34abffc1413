#include "app/startup.h"

int main(int argc, char **argv) { return quellin::run_quellin(argc, argv); }
