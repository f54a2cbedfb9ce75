/*
 * Program entry: the whole run and its exit code come from RunZuvoEchange.
 */
#include "Application.h"

int main(int argc, char** argv)
{
    return RunZuvoEchange(argc, argv);
}
