/*
 * Registers a command that reads one password line, seals it with the key found at secretKeyPath
 * and prints the result. Missing or empty input exits 2, a sealing error 1.
 */
#include "SecretCommands.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <string>

#include "PasswordInput.h"
#include "alerts/SecretBox.h"

namespace battctl {

void addSecretCommands(CLI::App& app, int& exitCode)
{
    auto* secret = app.add_subcommand("secret", "passwords kept in the settings files")->require_subcommand(1);
    auto* protect = secret->add_subcommand(
        "protect", "read a password on standard input and print the sealed value to put under \"psd\" in SMTPConfig.ini");
    protect->callback([&exitCode] {
        std::string password;
        if (!readSecretLine("password: ", password) || password.empty()) {
            std::cerr << "battctl: no password on standard input\n";
            exitCode = 2;
            return;
        }
        try {
            std::cout << bm::sealSecret(password, bm::secretKeyPath()) << "\n";
        } catch (const bm::SecretError& e) {
            std::cerr << "battctl: " << e.what() << "\n";
            exitCode = 1;
        }
        // Reached after success and after a SecretError, because the handler does not return;
        // returning there would skip the wipe.
        bm::wipeSecret(password);
    });
}

}  // namespace battctl
