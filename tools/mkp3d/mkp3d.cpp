// mkp3d: writes the sample models box.p3d, sphere.p3d and arm.p3d into a folder
// (created when missing), with the sphere's ramp sphereramp.png beside them.
// Usage: mkp3d <folder>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "tools/mkp3d/p3dwriter.h"

// Returns 2 for a wrong argument count, 1 for a folder, encoding or write failure, and 0 once
// everything is written. The first failure ends the run, and files written before it stay in the
// folder.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkp3d <output folder>\n");
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The error code may be clear although the path is no usable folder, so the result is tested
    // as well; the message falls back to fixed text then.
    if (ec || !std::filesystem::is_directory(folder)) {
        std::fprintf(stderr, "mkp3d: cannot use %s as the output folder: %s\n", folder.string().c_str(),
                     ec ? ec.message().c_str() : "not a folder");
        return 1;
    }
    // Holds function pointers rather than built files, so each sample is built only when its turn
    // to be written comes.
    const struct {
        const char* name;
        CvProtoBuf::P3dFile (*make)();
    } samples[] = {{"box.p3d", CV50::p3dwriter::LitBoxSample},
                   {"sphere.p3d", CV50::p3dwriter::InkedSphereSample},
                   {"arm.p3d", CV50::p3dwriter::SkinnedArmSample}};
    for (const auto& sample : samples) {
        std::string error;
        const std::string path = (folder / sample.name).string();
        if (!CV50::p3dwriter::WriteFile(path, sample.make(), &error)) {
            std::fprintf(stderr, "mkp3d: %s\n", error.c_str());
            return 1;
        }
        std::printf("%s\n", path.c_str());
    }
    const std::string ramp = (folder / CV50::p3dwriter::kSphereRampFile).string();
    const std::string png = CV50::p3dwriter::SphereRampPng();
    // An encoding failure has its message set here, because the test below then skips WriteBytes,
    // which would otherwise fill it in.
    std::string error = png.empty() ? "cannot encode " + ramp : std::string();
    if (png.empty() || !CV50::p3dwriter::WriteBytes(ramp, png, &error)) {
        std::fprintf(stderr, "mkp3d: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", ramp.c_str());
    return 0;
}
