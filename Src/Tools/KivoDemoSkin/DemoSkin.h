#pragma once
// The demo's sample installation and the content of its servers.
//
// WriteInstallation fills a folder with what the patcher reads at start: the settings files below
// "Config" (installed version 1, the tracker list pointing at the loopback demo servers, the remembered
// zone and server), the skin below "res" (layout file, message texts, the three page backgrounds with
// pure-green holes in their outline, the button pictures of every state, the waiting picture), an
// empty "Data/Data.gdf", and a sample game: "game/KivoGame", a script that records in
// "game/started.txt" that it was started and the proxies it found in "Config/ipconfig.ini". The web
// pages of the skin's browsers are written to "web" and named by absolute file URLs in the layout.
//
// WriteDirectory writes the server directory a tracker serves: "trackerip.txt", "srvlistf2.txt",
// "zonelist.txt" and "fileversion.txt", with every server offering its patch plan from the given HTTP
// and FTP folders. WriteWebPages writes the small web pages the browsers of the skin show.
//
// Every function returns false (and names the file on standard error) when a file cannot be written.
#include <string>

struct DemoServers
{
    std::string httpHost = "127.0.0.2"; // nginx of scripts/test-servers
    std::string ftpHost = "127.0.0.3";  // pyftpdlib of scripts/test-servers
    std::string folder = "demo";        // sub-folder below both server roots
};

bool WriteInstallation(const std::string& folder, const DemoServers& servers);
bool WriteDirectory(const std::string& folder, const DemoServers& servers);
bool WriteWebPages(const std::string& folder);
