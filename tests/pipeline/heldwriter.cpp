// Writes a print job the way a program that streams its output does, holding the file open
// between its two parts:
//   heldwriter <file>   writes the first part and says "written" on standard output, then
//                       writes the rest and closes the file when its standard input ends
#include <QFile>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    QFile file(QFile::decodeName(argv[1]));
    if (!file.open(QIODevice::WriteOnly) || file.write("%!PS\n") != 5 || !file.flush())
        return 1;
    std::puts("written");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    if (file.write("showpage\n") != 9)
        return 1;
    file.close();
    return 0;
}
