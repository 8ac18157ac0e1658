/* markdown.js: stands in for the file of the same name from a release of the Pen editor (MIT licence).
   Build with -DKESTRINO_PEN_DIR=/path/to/pen-release to embed the real file instead. */
