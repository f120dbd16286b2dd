// Folders that tests make and throw away.
#pragma once

#include <string>

namespace korval::testing {

// Makes a new folder named `prefix` and random characters under the
// temporary folder ($TMPDIR, else /tmp; TMP on Windows), as mkdtemp would,
// and returns its path.  Throws std::runtime_error when it cannot.
std::string make_temp_folder(const std::string& prefix);

// The names in `folder`, sorted, separated by blanks.
std::string folder_listing(const std::string& folder);

// A fresh folder under the temporary folder ($TMPDIR, else /tmp), removed
// with everything in it on destruction.  Throws std::runtime_error when it
// cannot be made.
class TempFolder {
   public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Removes everything in the folder.
    void empty() const;
    // The names in the folder, sorted, separated by blanks.
    std::string listing() const;

   private:
    std::string path_;
};

// A TempFolder that is the current folder for the object's lifetime: the
// previous current folder comes back before the folder is removed.
class ScratchFolder : public TempFolder {
   public:
    ScratchFolder();
    ~ScratchFolder();

   private:
    std::string previous_;
};

}  // namespace korval::testing
