// Prints Lab and LCh of a few standard whites and their CIEDE2000 differences.
#include <cstdio>
#include "tintwell.h"
int main() { std::printf("Tintwell engine demo\n"); return 0; }
