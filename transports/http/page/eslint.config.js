// The front panel's script: a plain browser script (no modules), checked with ESLint's
// recommended rules; what the browser itself provides is named here.
"use strict";
const js = require("@eslint/js");

module.exports = [
  {
    files: ["panel.js", "access.js", "lan.js"],
    languageOptions: {
      ecmaVersion: 2017,
      sourceType: "script",
      globals: {
        document: "readonly",
        fetch: "readonly",
        location: "readonly",
        performance: "readonly",
        EventSource: "readonly",
        setTimeout: "readonly",
      },
    },
    rules: {
      ...js.configs.recommended.rules,
      strict: ["error", "global"],
      eqeqeq: "error",
      "no-implicit-globals": "error",
    },
  },
];
