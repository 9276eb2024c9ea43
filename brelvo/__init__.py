"""brelvo: write .xlsx workbooks from Python data, stream large sheets, encrypt, read back."""
