// KivoDemoSkin: writes the demo's sample installation and its servers' content.
//
//   KivoDemoSkin install <folder>      settings, skin, sample game (see DemoSkin.h)
//   KivoDemoSkin directory <folder>    the server directory a tracker serves
//   KivoDemoSkin web <folder>          the web pages of the skin's browsers
//
// Options (before the command): --http <host> --ftp <host> --folder <name> give the demo servers'
// addresses and the sub-folder below their roots (defaults 127.0.0.2, 127.0.0.3, "demo").
#include "DemoSkin.h"

#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    DemoServers servers;
    int i = 1;
    for (; i + 1 < argc && std::string(argv[i]).rfind("--", 0) == 0; i += 2)
    {
        const std::string option = argv[i];
        if (option == "--http")
            servers.httpHost = argv[i + 1];
        else if (option == "--ftp")
            servers.ftpHost = argv[i + 1];
        else if (option == "--folder")
            servers.folder = argv[i + 1];
        else
        {
            std::cerr << "KivoDemoSkin: unknown option " << option << "\n";
            return 2;
        }
    }
    if (argc - i != 2)
    {
        std::cerr << "usage: KivoDemoSkin [--http host] [--ftp host] [--folder name] "
                     "{install|directory|web} <folder>\n";
        return 2;
    }
    const std::string command = argv[i];
    const std::string folder = argv[i + 1];
    bool ok = false;
    if (command == "install")
        ok = WriteInstallation(folder, servers);
    else if (command == "directory")
        ok = WriteDirectory(folder, servers);
    else if (command == "web")
        ok = WriteWebPages(folder);
    else
    {
        std::cerr << "KivoDemoSkin: unknown command " << command << "\n";
        return 2;
    }
    return ok ? 0 : 1;
}
