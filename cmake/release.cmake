# SPDX-License-Identifier: ISC
# The date and the author of the commit that a release tarball was made
# from: git archive writes them in below (export-subst in .gitattributes),
# so that a build from the tarball needs no git. In a git checkout the
# placeholders stay as they are, and the build asks git.
set(aclstrip_release_epoch [=[$Format:%ct$]=])
set(aclstrip_release_author [=[$Format:%an <%ae>$]=])
