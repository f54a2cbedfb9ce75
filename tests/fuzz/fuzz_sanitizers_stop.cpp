// Built with the sanitizer options of the fuzz targets: an undefined behaviour met at run time
// (a signed overflow the compiler cannot see coming) must end the run where it happens, so that
// the line after it is never written.
#include <climits>
#include <cstdio>

int main(int argc, char**)
{
    volatile int largest = INT_MAX;
    const int sum = largest + argc; // argc is 1 at least
    std::printf("the run went on after the overflow: %d\n", sum);
    return 0;
}
