// A file the program creates anew for its user inside a folder of its own, which may lie in a
// folder that every user can write to (the temporary folder). Nothing that another user planted
// there is followed or written through: a symbolic link in place of the folder or the file, a
// folder that belongs to someone else, a pipe or device in place of the file.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace mfp::platform {

class PrivateFile {
public:
    // Creates the folder `folder` inside `parent` when it is missing (readable and writable by
    // the user alone; an existing folder of the user's is fine), then the file `name` in it,
    // emptied when it exists, open for reading and writing and locked against other writers
    // of the same kind. Null when any step is refused.
    static std::unique_ptr<PrivateFile> create(const std::string& parent, const std::string& folder,
                                               const std::string& name);
    ~PrivateFile();
    PrivateFile(const PrivateFile&) = delete;
    PrivateFile& operator=(const PrivateFile&) = delete;

    // Writes all `size` bytes at the end of the file; false when they could not all be written.
    bool append(const void* data, std::size_t size);

private:
    explicit PrivateFile(int descriptor) : descriptor_(descriptor) {}
    int descriptor_;
};

}  // namespace mfp::platform
